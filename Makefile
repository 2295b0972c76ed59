# The two commands of the README: `make run` and `make test`.
BUILD      := build
ASAN_BUILD := build-asan
CMAKE_GEN  := -G Ninja

.PHONY: run test deps build build-asan data clean

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD)

# The intro ends with exit code 1 on every path; that is its normal end.
run: build
	@cd data && ../$(BUILD)/kestrel; code=$$?; [ $$code -eq 1 ] || { echo "kestrel ended with exit code $$code"; exit $$code; }

$(ASAN_BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DKESTREL_SANITIZE=ON -DKESTREL_BENCH=OFF

build-asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD)

test: build build-asan
	cd $(BUILD) && ctest --output-on-failure -j2
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j2
	bash fuzz/run.sh

# The show's files from assets/ with the project's own tools; the same bytes
# on every run.
data: build
	$(BUILD)/kestrel-compose data/kestrel.s3m
	bash tools/art/rebuild-data.sh $(CURDIR)/$(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
