# The two everyday commands. Both install what is missing first, then build
# incrementally in build/.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: run test bench build deps configure clean package check-windows fuzz sanitize

deps:
	@scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake -S . -B $(BUILD_DIR) -G Ninja; fi

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/src/tallyloom

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

# A Debian package of the program, in $(BUILD_DIR); its library dependencies are read
# from the binary.
package: build
	@scripts/install-deps package
	@cmake --build $(BUILD_DIR) --target package

# Cross-builds the core library for 64-bit Windows with mingw-w64, warnings as errors,
# and links a console check over it, so that the Windows branches of the code compile
# and every Windows call resolves. The JSON library is header-only; it is staged
# from the host so the cross build sees it without the rest of /usr/include.
WINDOWS_BUILD_DIR ?= build-windows
check-windows:
	@scripts/install-deps windows
	@mkdir -p $(WINDOWS_BUILD_DIR)/staging/usr/include $(WINDOWS_BUILD_DIR)/staging/usr/share/cmake
	@ln -sfn /usr/include/nlohmann $(WINDOWS_BUILD_DIR)/staging/usr/include/nlohmann
	@cp -ru /usr/share/cmake/nlohmann_json $(WINDOWS_BUILD_DIR)/staging/usr/share/cmake/
	@if [ ! -f $(WINDOWS_BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(WINDOWS_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-Werror \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
	    -DTALLYLOOM_CROSS_STAGING=$(CURDIR)/$(WINDOWS_BUILD_DIR)/staging \
	    -DTALLYLOOM_BUILD_GUI=OFF -DTALLYLOOM_BUILD_TESTS=OFF -DTALLYLOOM_BUILD_BENCH=OFF; fi
	@cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)

# libFuzzer targets, built with clang in build-fuzz/; each runs FUZZ_SECONDS (default 60).
# FUZZ_PARALLEL=1 runs them all at once. Not part of test.
fuzz: deps
	@scripts/install-deps fuzz
	@FUZZ_SECONDS=$(or $(FUZZ_SECONDS),60) FUZZ_PARALLEL=$(FUZZ_PARALLEL) scripts/fuzz

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer in
# build-asan/, then run. Not part of test.
SANITIZE_DIR ?= build-asan
sanitize: deps
	@if [ ! -f $(SANITIZE_DIR)/build.ninja ]; then \
	  cmake -S . -B $(SANITIZE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    $$(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache) \
	    -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
	    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DTALLYLOOM_BUILD_BENCH=OFF; fi
	@cmake --build $(SANITIZE_DIR) -j $(JOBS)
	@# intercept_strndup=0: Debian's libxkbcommon-x11 hands strndup unterminated X atom names,
	@# which the interceptor reports when the real program starts on Xvfb (end-to-end test).
	@cd $(SANITIZE_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_strndup=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR)
