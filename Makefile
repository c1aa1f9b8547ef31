# Each goal first installs the Debian packages it needs that are missing: scripts/install-deps.sh
# with the sets of the goals given (deps.<goal> below; build for a goal not listed).
# make demo: build the optimised programs into build/bin, write the sample database into a
#            scratch folder and repair it.
# make test: check that no file outside platform/ includes an operating-system header, build
#            the optimised programs and the sanitizer build with the tests (build-test), run
#            every test in the sanitizer build and the program-level tests against the
#            optimised programs too; then build the Windows tests (build-win) and run them
#            under Wine, when the MinGW-w64 compiler and Wine are installed.
# make windows: cross-build every program but simubhtgl for 64-bit Windows into build-win/bin/*.exe.
# make windows-package: the same programs, then their installer
#            build-win/pranvel-tools-<version>-setup.exe and the zip
#            build-win/pranvel-tools-<version>-windows-x64.zip of the same files.
# make install [PREFIX=/usr/local] [DESTDIR=...]: install the optimised programs, stripped,
#            their manual pages, the README with its pictures, and the window's menu entry and
#            icon.
# make package: the Debian package of the optimised programs and its -dbgsym package, in build/.
BUILD ?= build
TEST_BUILD ?= build-test
WIN_BUILD ?= build-win
WIN_TESTS ?= OFF
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

# ccache rewrites the paths below the source folder, so another clone hits the same cache.
export CCACHE_BASEDIR := $(CURDIR)

deps.demo := demo
deps.package := package
deps.test := test
deps.configure-test := test
deps.build-test := test
deps.windows-test := test
deps.configure-windows := windows
deps.windows := windows
deps.windows-package := windows
deps.fuzz := fuzz
DEPS ?= $(sort $(foreach goal,$(or $(MAKECMDGOALS),deps),$(or $(deps.$(goal)),build)))

.PHONY: deps configure build configure-test build-test test demo install package fuzz format clean \
        os-headers configure-windows windows windows-test windows-package

deps:
	@scripts/install-deps.sh $(DEPS)

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPV_SANITIZE=OFF \
	  -DPV_TESTS=OFF >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

configure-test: deps
	@cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPV_SANITIZE=ON \
	  -DPV_TESTS=ON -DPV_OPTIMISED_BUILD=$(CURDIR)/$(BUILD) >/dev/null

build-test: configure-test
	@cmake --build $(TEST_BUILD) -j $(JOBS)

test: os-headers build build-test
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory windows-test

os-headers:
	@scripts/check-os-headers.sh

# The Windows build: statically linked console programs, Release at -O2, no sanitizers.
configure-windows: deps
	@cmake -S . -B $(WIN_BUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake \
	  -DCMAKE_BUILD_TYPE=Release -DPV_SANITIZE=OFF -DPV_TESTS=$(WIN_TESTS) \
	  -DPV_LINUX_BUILD=$(CURDIR)/$(BUILD) >/dev/null

windows: configure-windows
	@cmake --build $(WIN_BUILD) -j $(JOBS)

windows-package: windows
	@cmake --build $(WIN_BUILD) -j $(JOBS) --target windows_package

# The same folder with the tests, run under Wine by scripts/wine-run (one Wine prefix in the
# folder, made by the first test). A test that fails is run once more: once in some thousand
# starts a program under Wine ended at once with no output at all, and passed when run again;
# ctest's output shows every such second run.
windows-test:
	@if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v wine >/dev/null; then \
	  echo "Windows tests skipped: the MinGW-w64 compiler or Wine is not installed (make deps)"; \
	else \
	  $(MAKE) --no-print-directory configure-windows WIN_TESTS=ON && \
	  cmake --build $(WIN_BUILD) -j $(JOBS) && \
	  cd $(WIN_BUILD) && ctest --output-on-failure --repeat until-pass:2 -j $(JOBS); \
	fi

demo: build
	@scripts/demo.sh $(BUILD)

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX) --strip

package: build
	@cd $(BUILD) && cpack -G DEB

fuzz: deps
	@scripts/fuzz.sh

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(WIN_BUILD)
