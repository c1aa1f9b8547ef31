# make demo: install what is missing, build the optimised programs into build/bin, write the
#            sample database into a scratch folder and repair it.
# make test: install what is missing, build the optimised programs and the sanitizer build with
#            the tests (build-test), run every test in the sanitizer build and the program-level
#            tests against the optimised programs too.
# make install [PREFIX=/usr/local] [DESTDIR=...]: install the optimised programs, their manual
#            pages and the README.
# make package: the Debian package of the optimised programs, in build/.
BUILD ?= build
TEST_BUILD ?= build-test
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

# ccache rewrites the paths below the source folder, so another clone hits the same cache.
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: deps configure build configure-test build-test test demo install package fuzz format clean

deps:
	@scripts/install-deps.sh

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

test: build build-test
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD)

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

package: build
	@cd $(BUILD) && cpack -G DEB

fuzz: deps
	@scripts/fuzz.sh

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
