# The commands of the README: `make run`, `make test`, `make data`, `make package`.
BUILD      := build
ASAN_BUILD := build-asan
TSAN_BUILD := build-tsan
PKG_BUILD  := build-package
CMAKE_GEN  := -G Ninja
# What `make test` turns on; a plain configure builds the intro and the tools only.
ALL_ON     := -DKESTREL_TOOLS=ON -DKESTREL_TESTS=ON -DKESTREL_BENCH=ON

.PHONY: run test fuzz deps deps-tools deps-all deps-package deps-web build tools build-asan build-tsan data package install clean web serve-web test-web

deps:
	@bash scripts/install-deps.sh run

deps-tools:
	@bash scripts/install-deps.sh tools

deps-all:
	@bash scripts/install-deps.sh all

deps-package:
	@bash scripts/install-deps.sh tools package

deps-web:
	@bash scripts/install-deps.sh web

# The intro alone, in a tree configured without tests or benchmarks unless
# `make test` has configured it already. The shipped data/ is prebuilt.
$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKESTREL_TOOLS=OFF

# The intro ends with exit code 1 on every path; that is its normal end.
run: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) --target kestrel
	@cd data && ../$(BUILD)/kestrel; code=$$?; [ $$code -eq 1 ] || { echo "kestrel ended with exit code $$code"; exit $$code; }

# The intro and the organiser's tools.
tools: deps-tools
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DKESTREL_TOOLS=ON
	cmake --build $(BUILD)

build: deps-all
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release $(ALL_ON)
	cmake --build $(BUILD)

build-asan: deps-all
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON \
	  -DKESTREL_TOOLS=ON -DKESTREL_TESTS=ON -DKESTREL_BENCH=OFF
	cmake --build $(ASAN_BUILD)

# The threads and their hand-offs under ThreadSanitizer: the host's tests,
# and the real program in Xvfb (window, CPU thread, audio callback and its
# ring, timer, Pause, and every way of ending it in every phase). Suppressions: third-party drivers only (tests/tsan.supp).
build-tsan: deps-all
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTREL_TSAN=ON \
	  -DKESTREL_TOOLS=ON -DKESTREL_TESTS=ON -DKESTREL_BENCH=OFF
	cmake --build $(TSAN_BUILD) --target host_tests kestrel window_test_tool
TSAN_ENV := TSAN_OPTIONS=suppressions=$(CURDIR)/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1

test: build build-asan build-tsan
	cd $(BUILD) && ctest --output-on-failure -j2
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j2
	bash tests/package/package_test.sh
	$(TSAN_ENV) $(TSAN_BUILD)/host_tests --gtest_brief=1
	$(TSAN_ENV) bash tests/window/xvfb_test.sh $(CURDIR)/$(TSAN_BUILD)/kestrel $(CURDIR)/$(TSAN_BUILD)/window_test_tool
	$(TSAN_ENV) bash tests/window/ends_test.sh $(CURDIR)/$(TSAN_BUILD)/kestrel $(CURDIR)/$(TSAN_BUILD)/window_test_tool
	bash fuzz/run.sh
	$(MAKE) test-web

# Every fuzz target for FUZZ_SECONDS each (`make test` runs them briefly).
FUZZ_SECONDS ?= 60
fuzz: deps-all
	KESTREL_FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run.sh

# The show's files from assets/ with the project's own tools; the same bytes
# on every run.
data: tools
	$(BUILD)/kestrel-compose --force data/kestrel.s3m
	bash tools/art/rebuild-data.sh $(CURDIR)/$(BUILD)

# A .deb of the intro and the tools (CPack), in build-package/: a tree of its
# own, for /usr, without tests. SHOW=DIR: a .deb of the intro with the show in
# DIR instead, as kestrel-NAME (NAME=... on the command line, else DIR's
# name), made only when `kestrel-pack check DIR` passes (scripts/package.sh).
# NAME is taken from the command line only: Debian's tools keep a person's
# name in the environment variable NAME.
SHOW ?=
SHOW_NAME := $(if $(filter command line,$(origin NAME)),$(NAME))
package: deps-package
	@bash scripts/package.sh $(PKG_BUILD) "$(SHOW)" "$(SHOW_NAME)"

# ---- In a browser ------------------------------------------------------------------
# The show as WebAssembly with its page in build-web/site/: Debian's emscripten,
# the libraries built once from Debian's source packages into a cache outside
# the clone (scripts/web-deps.sh; KESTREL_WEB_CACHE names another).
WEB_BUILD := build-web
WEB_PORT  ?= 8070
# Emscripten's optimizer wants Debian's acorn.
WEB_ENV    = NODE_PATH=/usr/share/nodejs PKG_CONFIG_LIBDIR=$$(bash scripts/web-deps.sh)/lib/pkgconfig

web: deps-web
	@bash scripts/web-deps.sh >/dev/null
	$(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DKESTREL_TOOLS=OFF -DKESTREL_TESTS=OFF -DKESTREL_BENCH=OFF
	$(WEB_ENV) cmake --build $(WEB_BUILD)
	@echo "The page is in $(WEB_BUILD)/site/: make serve-web, or copy the folder to any web server"

# The page on this machine only: http://127.0.0.1:$(WEB_PORT)/
serve-web: web
	@echo "Serving $(WEB_BUILD)/site at http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C ends)"
	python3 -m http.server --bind 127.0.0.1 --directory $(WEB_BUILD)/site $(WEB_PORT)

# The browser build's tests: the whole show in WebAssembly under node against
# the native trace, then the page in headless Chromium.
test-web: web
	bash tests/web/run.sh $(CURDIR)/$(WEB_BUILD)

# Into PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: tools
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(PKG_BUILD) $(WEB_BUILD) build-fuzz build-fuzz.log
