# A thin layer over CMake: `make demo` and `make test` are the two commands
# a newcomer needs. Neither the program nor `make demo` needs GoogleTest;
# `make test` sets up what the tests need, or fails saying how.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# auto: as root with apt-get, make demo and make test install the Debian
# packages they need from .ci/packages; no: they only name them.
INSTALL_MISSING ?= auto

.PHONY: all build demo test clean install package windows-package

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# Builds the program alone (the tests are make test's; as root with apt-get
# it first installs the few packages the build needs), then starts the
# wizard in a fresh scratch copy of the sample package; the bundled package
# itself is never changed. When the wizard ends, the copy is removed unless
# a project was made in it, which the last line then names. The wizard's own
# status is for its own messages to explain: make adds no error for it.
demo:
	@missing=$$(.ci/packages missing build | tr '\n' ' '); \
	if [ -n "$$missing" ]; then \
	  if [ "$(INSTALL_MISSING)" = auto ] && [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	    .ci/packages install build || exit 1; \
	  else \
	    echo "*** make demo needs $$missing; install them with: $$(.ci/packages command build)" >&2; \
	    exit 1; \
	  fi; \
	fi
	@echo "Building makeproject (the program only; make test builds the tests)..."
	@{ cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) && \
	   cmake --build $(BUILD) -j $(JOBS) --target makeproject; } >/dev/null || \
	 { cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) && \
	   cmake --build $(BUILD) -j $(JOBS) --target makeproject; }
	@scratch=$$(mktemp -d "$${TMPDIR:-/tmp}/makeproject-demo-XXXXXX") || exit 1; \
	finish() { \
	  if [ -d "$$scratch/package/src/projects" ] || [ "$$(ls -A "$$scratch")" != package ]; then \
	    echo; echo "The project is in the scratch copy, which stays: $$scratch"; \
	  else \
	    rm -rf "$$scratch"; echo; echo "No project was made; the scratch copy is removed."; \
	  fi; \
	}; \
	trap 'finish; exit 130' INT TERM HUP; \
	cp -R examples/package "$$scratch/package" || { rm -rf "$$scratch"; exit 1; }; \
	echo "Scratch copy of the sample package: $$scratch/package"; \
	echo "The wizard runs in its build folder; projects land below it."; \
	echo; \
	(cd "$$scratch/package/build" && "$(abspath $(BUILD))/makeproject"); \
	finish

# Sets up what the tests need first, from the one list of .ci/packages:
# as root with apt-get it installs what is missing and says so
# (INSTALL_MISSING=no leaves the machine as it is); otherwise it names what is
# missing, whose tests are then skipped with a message. Without the build
# tools or GoogleTest no unit or end-to-end test can run: make test then fails
# with the command that installs them.
test:
	@install=$$(.ci/packages command); \
	if [ "$(INSTALL_MISSING)" = auto ] && [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null; then \
	  .ci/packages install || exit 1; \
	elif command -v apt-get >/dev/null; then \
	  missing=$$(.ci/packages missing | tr '\n' ' '); \
	  [ -z "$$missing" ] || echo "*** not installed, what needs them is skipped: $$missing(to install: $$install)"; \
	fi; \
	for tool in cmake $(CXX); do \
	  command -v $$tool >/dev/null || { echo "*** make test needs $$tool; install it with: $$install" >&2; exit 1; }; \
	done
	@$(MAKE) --no-print-directory build
	@if [ -f $(BUILD)/tests-missing.txt ]; then \
	  echo "*** make test ran no test: $$(cat $(BUILD)/tests-missing.txt)" >&2; \
	  echo "*** install what the tests need with: $$(.ci/packages command)" >&2; \
	  exit 1; \
	fi
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS); status=$$?; \
	  "$(CURDIR)/tests/skip_reasons.sh" .; exit $$status
	@$(MAKE) --no-print-directory fuzz-smoke

clean:
	rm -rf $(BUILD)

# Installs the program, its manual page, the docs and the sample package
# below PREFIX.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# A .deb and a .tar.gz of that install, in $(BUILD).
package: build
	cd $(BUILD) && cpack -G "DEB;TGZ"

# Cross-builds the Windows program, statically linked, with MinGW-w64:
# build-windows/makeproject.exe.
WINDOWS_BUILD ?= build-windows
.PHONY: windows
windows:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DMAKEPROJECT_TESTS=OFF
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# A .zip of the Windows program, the docs and the sample package, in
# $(WINDOWS_BUILD).
windows-package: windows
	cd $(WINDOWS_BUILD) && cpack -G ZIP

# --- Hardening: sanitizers, static checks, fuzzing ----------------------------
SANITIZE_BUILD ?= build-sanitize
TSAN_BUILD ?= build-tsan
LINT_BUILD ?= build-lint
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 5
.PHONY: sanitize lint fuzz-smoke

# Every test, unit and end to end, built and run with AddressSanitizer and
# UndefinedBehaviorSanitizer; a finding fails its test. Unoptimised: the
# checks are the same and the build takes a quarter of the time (the fuzz
# build is the optimised one). The Wine suite runs in the plain build only.
# Then the tests of the copies, which run threads, built with
# ThreadSanitizer in a build of their own: the interpreter's cases and the
# end-to-end runs that copy, interrupt and fail.
TSAN_UNIT_TESTS = *InterpreterTest*:*XcopyTest*:*FullDiskTest*:*AgreementTest*
TSAN_E2E_TESTS = *ConcurrencyTest*:*DiskTest*:*KillTest*:*ExistingRootTest*:*ExistingPathsCopyTest*:*SharedRootTest*:*FileSizeLimitTest*:*UpdateRandomSignalTest*
sanitize:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug \
	  -DMAKEPROJECT_SANITIZE=ON -DMAKEPROJECT_WINE=OFF
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && \
	  ASAN_OPTIONS=detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMAKEPROJECT_TSAN=ON -DMAKEPROJECT_WINE=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target makeproject unit_tests e2e_tests
	cd $(TSAN_BUILD) && export TSAN_OPTIONS=halt_on_error=1:die_after_fork=0 && \
	  tests/unit_tests --gtest_brief=1 --gtest_filter='$(TSAN_UNIT_TESTS)' && \
	  tests/e2e_tests --gtest_brief=1 --gtest_filter='$(TSAN_E2E_TESTS)'

# clang-tidy (checks in .clang-tidy) and cppcheck over src/, from the
# compile commands of a POSIX configuration; the Windows host's files, which
# that configuration does not compile, are checked by cppcheck on their own.
WINDOWS_HOST_FILES = $(addprefix src/platform/,windows_host.cc console_windows.cc \
  interruptions_windows.cc paths_windows.cc record_windows.cc sources_windows.cc \
  file_hashes_windows.cc)
CPPCHECK = cppcheck --enable=warning,performance,portability --error-exitcode=1 \
  --inline-suppr --std=c++17 --language=c++ -q
lint:
	cmake -S . -B $(LINT_BUILD) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
	  -DMAKEPROJECT_TESTS=OFF -DMAKEPROJECT_WINE=OFF >/dev/null
	run-clang-tidy -p $(LINT_BUILD) -quiet -j $(JOBS) '$(CURDIR)/src/' >$(LINT_BUILD)/clang-tidy.log 2>&1 || \
	  { cat $(LINT_BUILD)/clang-tidy.log; echo "clang-tidy found problems" >&2; exit 1; }
	@echo "clang-tidy: src/ clean"
	$(CPPCHECK) -j $(JOBS) --project=$(LINT_BUILD)/compile_commands.json --file-filter='src/*'
	$(CPPCHECK) --platform=win64 --library=windows -D_WIN32 -I src $(WINDOWS_HOST_FILES)
	@echo "cppcheck: src/ clean"

# A smoke run of each fuzzer (fuzz/), FUZZ_SECONDS seconds each, built with
# clang in $(FUZZ_BUILD). Skipped with a message where clang++ cannot link a
# libFuzzer program (Debian: clang, libclang-rt-14-dev), except in CI.
fuzz-smoke:
	@probe=$$(mktemp -d) && \
	printf 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }\n' \
	  >"$$probe/probe.cc" && \
	if clang++ -fsanitize=fuzzer,address,undefined "$$probe/probe.cc" -o "$$probe/probe" \
	     >/dev/null 2>&1; then found=yes; else found=no; fi; rm -rf "$$probe"; \
	if [ $$found = no ]; then \
	  if [ "$${CI:-}" = true ]; then echo "fuzz smoke runs: clang++ with libFuzzer is missing" >&2; exit 1; fi; \
	  echo "*** fuzz smoke runs skipped: clang++ with libFuzzer not found (Debian: clang libclang-rt-14-dev)"; \
	  exit 0; \
	fi; \
	set -e; \
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DMAKEPROJECT_FUZZ=ON -DMAKEPROJECT_TESTS=OFF -DMAKEPROJECT_WINE=OFF \
	  -DMAKEPROJECT_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null; \
	cmake --build $(FUZZ_BUILD) -j $(JOBS); \
	cd $(FUZZ_BUILD) && ctest -L fuzz --output-on-failure -j 3

# --- Benchmarks ------------------------------------------------------------------
# Microbenchmarks of the replacement, then whole-process runs against sed,
# cp -r and the limit copier (bench/run.sh), built with -O2 in $(BENCH_BUILD);
# some minutes. BENCH_CASES=copies runs only the copies; BENCH_CPUS=0,1 runs
# them pinned to those processors (taskset).
BENCH_BUILD ?= build-bench
.PHONY: bench
bench:
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
	  -DMAKEPROJECT_TESTS=OFF -DMAKEPROJECT_WINE=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target bench
