// Generators of benchmark text; see bench_text.h.
#include "bench_text.h"

#include <cstdio>

namespace {

// The shapes of template lines; "%zu" takes the line number.
constexpr const char* kLineShapes[] = {
    "    <option><name>IlinkOutputFile</name><state>_template_.out</state></option>\r\n",
    "      <state>$PROJ_DIR$\\..\\..\\src\\projects\\_template_\\_template_.c</state>\r\n",
    "    <option><name>IlinkIcfFile</name><state>$PROJ_DIR$\\..\\..\\src\\toolchain\\iar\\"
    "_linker_</state></option>\r\n",
    "      <name>$PROJ_DIR$\\..\\..\\src\\drivers\\qnv_drv%zu.c</name>\r\n",
    "    <settings><name>_template_ group %zu</name><data><version>3</version></data>"
    "</settings>\r\n",
    "    <file><name>$PROJ_DIR$\\_template_\\obj\\module%zu.o</name><icf>_linker_</icf>"
    "<out>_template_.out</out></file>\r\n",
    "  <configuration><name>_template_ Debug</name><toolchain><name>ARM</name></toolchain>\r\n",
    "      <state>$PROJ_DIR$\\_template_\\list</state><state>_template_%zu</state>"
    "<state>_linker_</state>\r\n",
};
// Taken from the array, so a shape added above joins the rotation by itself.
constexpr std::size_t kShapeCount = sizeof(kLineShapes) / sizeof(kLineShapes[0]);

constexpr const char* kSourceLines =
    "/* Driver support code, generated for the benchmarks. */\r\n"
    "#include \"qnv_types.h\"\r\n"
    "\r\n"
    "static volatile uint32_t qnv_register_shadow[16];\r\n"
    "\r\n"
    "void qnv_module_write(uint32_t index, uint32_t value) {\r\n"
    "  if (index < 16u) qnv_register_shadow[index] = value;\r\n"
    "}\r\n"
    "\r\n"
    "uint32_t qnv_module_read(uint32_t index) {\r\n"
    "  return index < 16u ? qnv_register_shadow[index] : 0u;\r\n"
    "}\r\n"
    "\r\n";

}  // namespace

// The number alone decides the bytes: 11 picks shape 11 % 8 = 3 and gives qnv_drv11.c, so equal
// numbers give equal lines.
void append_template_line(std::size_t number, std::string* text) {
  char line[256];
  // Shapes without a conversion ignore the extra argument. A filled-in shape must stay under 256
  // bytes, because snprintf returns the untruncated length and the append below relies on it.
  int length = std::snprintf(line, sizeof line, kLineShapes[number % kShapeCount], number);
  text->append(line, static_cast<std::size_t>(length));
}

std::string template_text(std::size_t bytes) {
  std::string text;
  // The loop stops at the first line that reaches `bytes`, so the overshoot is under one line and
  // the spare 256 avoids a reallocation.
  text.reserve(bytes + 256);
  for (std::size_t number = 0; text.size() < bytes; ++number) append_template_line(number, &text);
  return text;
}

std::string long_line_text(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 128);
  char piece[128];
  for (std::size_t number = 0; text.size() < bytes; ++number) {
    // Even numbers carry one placeholder and odd ones the other; neither piece holds a line end,
    // which keeps the text a single line.
    int length =
        number % 2 == 0
            ? std::snprintf(piece, sizeof piece, "<item id=\"%zu\">_template_</item>", number)
            : std::snprintf(piece, sizeof piece, "<icf n=\"%zu\" f=\"_linker_\"/>", number);
    text.append(piece, static_cast<std::size_t>(length));
  }
  // Added after the target is reached, so even 0 bytes yields a CR LF.
  text += "\r\n";
  return text;
}

std::string source_text(std::size_t number, std::size_t bytes) {
  char first[80];
  int length = std::snprintf(first, sizeof first, "/* qnv_module%zu.c */\r\n", number);
  std::string text(first, static_cast<std::size_t>(length));
  text.reserve(bytes + 1024);
  while (text.size() < bytes) text += kSourceLines;
  text.resize(bytes);
  return text;
}
