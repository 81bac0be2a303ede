# Thin wrapper around CMake: `make`, `make run`, `make test`, `make install PREFIX=...`
BUILD  ?= build
ASAN   ?= build-asan
PREFIX ?= /usr/local
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

build-asan:
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON
	cmake --build $(ASAN) -j $(JOBS)

run: build
	sh examples/kesp/run.sh $(BUILD)/kesp/kesp
	@if [ -x $(BUILD)/ludex/ludex ]; then sh examples/ludex/run.sh $(BUILD)/ludex/ludex; fi

# Every test twice: a normal build, then one under ASan and UBSan.
test: build build-asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN)

.PHONY: all build build-asan run test install clean

# Coverage-guided fuzzing with AFL++, not part of test: FUZZ_MINUTES per
# program and option set; findings are left in build-fuzz/findings.
FUZZ_MINUTES ?= 1
fuzz:
	sh fuzz/run.sh $(FUZZ_MINUTES)

.PHONY: fuzz
