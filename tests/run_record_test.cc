// The run record's lines, its names beside the project, what a step puts
// in it, and the undo on a real disk.
#include "core/run_record.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/generation.h"
#include "core/step_record.h"
#include "test_support.h"

namespace {

TEST(RunRecordTest, TextReadsBackAndOnlyWholeLinesCount) {
  const std::vector<RecordEntry> entries = {
      {RecordKind::folder, "..\\build\\iar\\projects"},
      {RecordKind::file, "..\\src\\projects\\p\\p.c"},
      {RecordKind::backup, "c:\\w\\a b\\x.h"},
      {RecordKind::tree, "c:\\w\\src\\common"},
  };
  const std::string text = record_text(42, entries);
  EXPECT_EQ(text,
            "makeproject-run 42\n"
            "folder ..\\build\\iar\\projects\n"
            "file ..\\src\\projects\\p\\p.c\n"
            "backup c:\\w\\a b\\x.h\n"
            "tree c:\\w\\src\\common\n");
  struct Case {
    std::string text;
    bool is_record;
    std::size_t entries;
  };
  const Case cases[] = {
      {text, true, 4},
      {text.substr(0, text.size() - 5), true, 3},  // cut in its last line
      {"makeproject-run 42\n", true, 0},
      {"makeproject-run 42", false, 0},  // the process line itself cut short
      {"", false, 0},
      {"something else\nfile x\n", false, 0},
      {"makeproject-run 42\nfile \nremove x\nfile y\n", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int process = 0;
    std::vector<RecordEntry> read;
    EXPECT_EQ(parse_record(c.text, &process, &read), c.is_record);
    EXPECT_EQ(read.size(), c.entries);
    if (c.is_record) {
      EXPECT_EQ(process, 42);
    }
    for (std::size_t i = 0; i < read.size() && c.entries == 4; ++i) {
      EXPECT_EQ(read[i].kind, entries[i].kind);
      EXPECT_EQ(read[i].path, entries[i].path);
    }
  }
  // A run that is done says so last; only a whole line counts.
  for (const char* end : {"finished\n", "finished", "finishe\n"}) {
    SCOPED_TRACE(end);
    int process = 0;
    bool finished = false;
    std::vector<RecordEntry> read;
    EXPECT_TRUE(parse_record(text + end, &process, &read, &finished));
    EXPECT_EQ(finished, std::string(end) == "finished\n");
    EXPECT_EQ(read.size(), 4u);
  }
}

// A name too long for the ending is cut and told apart by a hash; every
// name stays within one file-name component.
TEST(RunRecordTest, NamesBesideAPathFitAComponent) {
  EXPECT_EQ(run_record_path("..\\build\\iar\\projects\\p"),
            "..\\build\\iar\\projects\\p.makeproject-run");
  EXPECT_EQ(backup_path("c:\\w\\x.c", 7), "c:\\w\\x.c.7.makeproject-old");
  const std::string a = "..\\projects\\" + std::string(250, 'n') + "a";
  const std::string b = "..\\projects\\" + std::string(250, 'n') + "b";
  // Two-byte characters, which are cut only whole.
  std::string wide = "..\\projects\\n";
  for (int i = 0; i < 125; ++i) wide += "\xC5\x82";
  const std::string cut = run_record_path(wide);
  EXPECT_EQ(cut.find("\xC5~"), std::string::npos);
  for (const std::string& path :
       {run_record_path(a), run_record_path(b), backup_path(a, 123456), cut}) {
    EXPECT_LE(path.size() - path.rfind('\\') - 1, kMaxComponent) << path;
    EXPECT_EQ(path.compare(0, 12, "..\\projects\\"), 0);
  }
  EXPECT_NE(run_record_path(a), run_record_path(b));
}

TEST(RunRecordTest, CoversWhatItRecordedAndWhatLiesInItsTrees) {
  RunRecord run;
  run.covered.insert(compare_key("..\\Src\\projects\\P"));
  run.trees.push_back(compare_key("c:/w/src/common/"));
  EXPECT_TRUE(record_covers(run, "..\\src\\projects\\p"));
  EXPECT_FALSE(record_covers(run, "..\\src\\projects\\p\\p.c"));
  EXPECT_TRUE(record_covers(run, "c:\\w\\src\\common\\x\\y.c"));
  EXPECT_TRUE(in_recorded_tree(run, "c:\\w\\src\\common"));
  EXPECT_FALSE(in_recorded_tree(run, "c:\\w\\src\\commons"));
  EXPECT_FALSE(in_recorded_tree(run, "..\\src\\projects\\p"));
  // Letters beyond A to Z are one name where the host's file system takes
  // them for one (Windows), two where it does not (POSIX): each spelling
  // of a file there is a file of its own, with a backup of its own.
  run.covered.insert(compare_key("c:\\w\\\xC3\x84rger.c"));  // "Ärger.c"
  EXPECT_EQ(record_covers(run, "c:\\w\\\xC3\xA4rger.c"),
            host_case_folded("\xC3\x84") == host_case_folded("\xC3\xA4"));
}

// Undone in reverse: the backup back over the file, the made file and
// tree gone, a folder kept while something not the run's is in it, and a
// link removed as itself.
TEST(RunRecordTest, UndoTouchesOnlyWhatItLists) {
  ScratchFolder scratch;
  InFolder here(scratch.path());
  write_file("kept/old.txt", "new bytes");
  write_file("kept/old.txt.9.makeproject-old", "old bytes");
  write_file("kept/made.txt", "made");
  write_file("kept/mine.txt", "the user's");
  write_file("tree/a/b.txt", "b");
  write_file("outside/target.txt", "outside");
  fs::create_directory("empty");
  fs::create_symlink(scratch.path() / "outside", "tree/link");
  fs::create_symlink(scratch.path() / "outside" / "target.txt", "kept/link.txt");
  undo_entries({{RecordKind::folder, "kept"},
                {RecordKind::folder, "empty"},
                {RecordKind::backup, "kept\\old.txt"},
                {RecordKind::file, "kept\\made.txt"},
                {RecordKind::file, "kept\\link.txt"},
                {RecordKind::file, "kept\\never.txt"},
                {RecordKind::tree, "tree"}},
               9);
  EXPECT_EQ(read_tree(scratch.path()), (Tree{{"kept/old.txt", "old bytes"},
                                             {"kept/mine.txt", "the user's"},
                                             {"outside/target.txt", "outside"}}));
}

// The names under which a killed run was making its record, where the
// host needs one: removed by the next run that makes a record there when
// their process is gone, kept while it lives.
TEST(RunRecordTest, ANewRecordsNameOfADeadProcessIsRemoved) {
  ScratchFolder scratch;
  InFolder here(scratch.path());
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string dead = ".makeproject-" + std::to_string(child) + ".new";
  const std::string alive = ".makeproject-1.new";
  write_file(dead, "");
  write_file(alive, "");
  RecordHandle handle;
  std::string contents, error;
  ASSERT_EQ(host_open_record("p.makeproject-run", &handle, &contents, &error),
            RecordStatus::created)
      << error;
  host_close_record("p.makeproject-run", &handle, true);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(alive));
}

// What each step of a run records before it runs, in order and once: the
// missing folders outermost first, a new file as made and an existing one
// kept aside, an XCOPY into a missing folder as one tree whose files are
// not walked, into an existing one file by file. Undone, the disk is as it
// was.
TEST(StepRecordTest, EachStepRecordsWhatItMakesOrReplacesOnce) {
  ScratchFolder scratch;
  InFolder here(scratch.path());
  write_file("src/a.c", "a");
  write_file("src/sub/b.c", "b");
  write_file("src/sub/c.c", "c");
  write_file("dest/a.c", "the user's");
  const Tree before = read_tree(scratch.path());
  RunRecord run;
  std::string error;
  ASSERT_EQ(claim_project("build\\p", false, &run, &error), ClaimStatus::claimed) << error;
  auto step = [](StepKind kind, const char* source, const char* target) {
    Step made;
    made.kind = kind;
    made.source = source;
    made.target = target;
    return made;
  };
  struct Case {
    Step step;
    std::vector<std::string> below;  // the files an XCOPY copies, walked
    const char* recorded;
  };
  const Case cases[] = {
      {step(StepKind::make_folder, "", "build\\p\\x\\y"),
       {},
       "folder build\\p\\x\nfolder build\\p\\x\\y\n"},
      {step(StepKind::make_folder, "", "build\\p\\x"), {}, ""},
      {step(StepKind::copy_file, "src\\a.c", "build\\p\\x\\y\\a.c"),
       {},
       "file build\\p\\x\\y\\a.c\n"},
      {step(StepKind::copy_tree, "src", "dest"),
       {"\\a.c", "\\sub\\b.c", "\\sub\\c.c"},
       "backup dest\\a.c\nfolder dest\\sub\nfile dest\\sub\\b.c\nfile dest\\sub\\c.c\n"},
      {step(StepKind::rewrite, "src\\a.c", "dest\\a.c"), {}, ""},
      {step(StepKind::copy_tree, "src", "new\\tree"),
       {"\\a.c", "\\sub\\b.c"},
       "folder new\ntree new\\tree\n"},
      {step(StepKind::copy_file, "src\\a.c", "new\\tree\\a.c"), {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step.target);
    std::vector<RecordEntry> recorded;
    ASSERT_TRUE(record_step(&run, c.step, c.below, &recorded, &error)) << error;
    EXPECT_EQ(record_text(0, recorded), "makeproject-run 0\n" + std::string(c.recorded));
    if (c.step.kind == StepKind::make_folder) fs::create_directories(fs::path("build/p/x/y"));
  }
  EXPECT_EQ(read_file("dest/a.c." + std::to_string(host_process_id()) + ".makeproject-old"),
            "the user's");
  undo_run(&run);
  EXPECT_EQ(read_tree(scratch.path()), before);
}

}  // namespace
