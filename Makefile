# A thin layer over CMake: `make demo` and `make test` are the two commands
# a newcomer needs.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo test clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Starts the wizard in a fresh scratch copy of the sample package; the
# bundled package itself is never changed.
demo: build
	@scratch=$$(mktemp -d "$${TMPDIR:-/tmp}/makeproject-demo-XXXXXX") && \
	cp -R examples/package "$$scratch/package" && \
	echo "Scratch copy of the sample package: $$scratch/package" && \
	echo "The wizard runs in its build folder; projects land below it." && \
	echo && \
	cd "$$scratch/package/build" && "$(CURDIR)/$(BUILD)/makeproject"

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
