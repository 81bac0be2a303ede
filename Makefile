# Thin wrapper around CMake: `make`, `make run`, `make test`, `make install PREFIX=...`,
# `make package` (Debian packages), `make dist` (source tarball).
# `make test CXX=clang++` builds with another compiler, in folders of its own.
ifeq ($(origin CXX),default)
BUILD  ?= build
ASAN   ?= build-asan
PACKAGE_BUILD ?= build-package
CMAKE_CXX :=
else
BUILD  ?= build-$(notdir $(CXX))
ASAN   ?= build-asan-$(notdir $(CXX))
PACKAGE_BUILD ?= build-package-$(notdir $(CXX))
CMAKE_CXX := -DCMAKE_CXX_COMPILER=$(CXX)
export CXX
endif
PREFIX ?= /usr/local
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
# Warnings stop the build only in the test builds (and so in CI): a user's
# newer compiler may warn about more.
WERROR ?= OFF
# What scripts/deps.sh checks for: `make test DEPS=build` tests without
# installing the test packages (unit tests are skipped without GoogleTest).
DEPS   ?= build
CMAKE_ARGS ?=
# Where `make package` writes the .deb files and `make dist` the tarball.
DEBS   ?= .
DIST   ?= .
# The version of the top CMakeLists.txt (a dot stands for the parenthesis,
# which make would count).
VERSION := $(shell sed -n 's/^project.kesp_ludex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

all: build

deps:
	@sh scripts/deps.sh $(DEPS)

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DWERROR=$(WERROR) $(CMAKE_CXX) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=ON -DWERROR=$(WERROR) $(CMAKE_CXX) $(CMAKE_ARGS)
	cmake --build $(ASAN) -j $(JOBS)

run: build
	sh examples/kesp/run.sh $(BUILD)/kesp/kesp
	sh examples/ludex/run.sh $(BUILD)/ludex/ludex
	sh examples/embed/run.sh $(BUILD)/examples/embed/embed $(BUILD)/examples/embed/embed_c

# Every test twice: a normal build, then one under ASan and UBSan.
test: WERROR = ON
test: DEPS = test
test: build build-asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j $(JOBS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# kesp, ludex and libludex-dev from one build for /usr (cmake/Packaging.cmake).
package: DEPS = package
package: deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DDEB_PACKAGES=ON $(CMAKE_CXX) $(CMAKE_ARGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB -D CPACK_OUTPUT_FILE_PREFIX=$(abspath $(DEBS))

# The tracked sources as committed (HEAD), under kesp-ludex-VERSION/.
dist:
	@top=$$(git rev-parse --show-toplevel 2>/dev/null) && [ "$$(cd "$$top" && pwd -P)" = "$$(pwd -P)" ] || \
	  { echo "dist: $(CURDIR) is not the top of a git checkout"; exit 1; }
	@[ -n "$(VERSION)" ] || { echo "dist: no version found in the project() line of CMakeLists.txt"; exit 1; }
	mkdir -p $(DIST)
	git archive --format=tar.gz --prefix=kesp-ludex-$(VERSION)/ -o $(DIST)/kesp-ludex-$(VERSION).tar.gz HEAD
	@git diff --quiet HEAD -- || echo "dist: the tarball holds HEAD: changes not committed are not in it"

clean:
	rm -rf build build-asan build-*/

.PHONY: all deps build build-asan run test install package dist clean

# Coverage-guided fuzzing with AFL++, not part of test: FUZZ_MINUTES per
# program and option set; findings are left in build-fuzz/findings.
FUZZ_MINUTES ?= 1
fuzz:
	sh fuzz/run.sh $(FUZZ_MINUTES)

.PHONY: fuzz
