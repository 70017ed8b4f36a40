# make run: install what building and running need, build, start the reference player with demo
#   media and Quillory.
# make test: install what is missing for the tests too, build, run every test through CTest.
# make ci: make test, then the sanitizer run and the fuzzer, as CI does.
# make deb: build, then the Debian packages quillory_<version>_amd64.deb (the window) and
#   quillory-player_<version>_amd64.deb (the player) in the build folder.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build run test deb sanitize fuzz ci clean

all: build

# Which lists of tools/debian-packages.txt to install: building and running need only the run list.
DEPS ?= run
test deb sanitize fuzz ci: DEPS = test

deps:
	@sh tools/install-deps.sh $(DEPS)

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@sh tools/run-demo.sh $(BUILD)

# A test that hangs fails after five minutes instead of holding up the whole run.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 300

deb: build
	cd $(BUILD) && cpack -G DEB

# The whole suite again, built with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	JOBS=$(JOBS) bash tools/ci/sanitize.sh

# The arrival fuzzer for a bounded time (FUZZ_SECONDS, default 60).
fuzz: deps
	JOBS=$(JOBS) bash tools/ci/fuzz.sh

ci: test sanitize fuzz

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz
