# Entry points. Each target installs what is missing, configures, builds and runs.
BUILD_DIR ?= build
SAN_DIR   ?= build-sanitize
TSAN_DIR  ?= build-thread
CLANG_DIR ?= build-clang
BENCH_DIR ?= build-bench
WEB_DIR   ?= build-web
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
WERROR    ?= $(if $(CI),ON,OFF)
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

.PHONY: all deps build test test-clang test-sanitize test-thread check-install demo bench clean format python \
	web test-web test-web-run bench-web bench-scaling

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=$(WERROR)
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	@if [ -f $(WEB_DIR)/qx.html ]; then $(MAKE) --no-print-directory test-web-run; \
	else echo "make test: no $(WEB_DIR)/qx.html (make web builds it): the browser tests are left out"; fi

# The browser page: the codec layer compiled to WebAssembly with Emscripten
# (its tools need Debian's Node.js modules on NODE_PATH) into one
# self-contained page, $(WEB_DIR)/qx.html.
EMSDK_ENV := NODE_PATH=/usr/share/nodejs
web: deps
	$(EMSDK_ENV) emcmake cmake -S web -B $(WEB_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	$(EMSDK_ENV) cmake --build $(WEB_DIR) -j $(JOBS) --target page

# The page's tests in headless Chromium; they compare its downloads with
# what the qx tool writes, so the tool is built too.
test-web: web
	cmake -S . -B $(BUILD_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=$(WERROR)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target qx_tool
	@$(MAKE) --no-print-directory test-web-run

test-web-run:
	QX_PAGE=$(WEB_DIR)/qx.html QX_TOOL=$(BUILD_DIR)/qx \
	  $(if $(CI),QX_SCREENSHOT=$(WEB_DIR)/web.png) node web/tests/page.test.mjs

# Unpack (with verify) and Inspect of the benchmarks' 64-block image as
# WebAssembly in headless Chromium, beside the same program built natively.
bench-web: web
	cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_BENCH=ON -DQX_BUILD_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS) --target bench_web
	$(EMSDK_ENV) cmake --build $(WEB_DIR) -j $(JOBS) --target bench_web
	node web/tests/bench.mjs $(BENCH_DIR)/bench_web $(WEB_DIR)/bench_web.js

# The Python module qx (build/python/qx*.so with its qx.pyi), for /usr/bin/python3.
python: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=$(WERROR) -DQX_BUILD_PYTHON=ON
	cmake --build $(BUILD_DIR) -j $(JOBS) --target qx_python

# The same build and tests with clang++.
test-clang: deps
	CXX=clang++ cmake -S . -B $(CLANG_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=$(WERROR)
	cmake --build $(CLANG_DIR) -j $(JOBS)
	ctest --test-dir $(CLANG_DIR) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SAN_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_WERROR=$(WERROR)
	cmake --build $(SAN_DIR) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ctest --test-dir $(SAN_DIR) --output-on-failure -j $(JOBS)

# The tests under ThreadSanitizer: what shares a Layout, the host or the
# field name table across threads is checked for data races.
test-thread: deps
	cmake -S . -B $(TSAN_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQX_TSAN=ON -DQX_WERROR=$(WERROR)
	cmake --build $(TSAN_DIR) -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --test-dir $(TSAN_DIR) --output-on-failure -j $(JOBS)

# Installs into a temporary prefix and builds and runs examples/consumer
# against it, through find_package and through pkg-config.
check-install: build
	bash scripts/check-install.sh $(BUILD_DIR)

# Builds only the tool, then runs the whole cycle on the bundled example.
demo: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_WERROR=$(WERROR)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target qx_tool
	bash scripts/demo.sh $(BUILD_DIR)

bench: deps
	cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_BENCH=ON -DQX_BUILD_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@if command -v npm >/dev/null 2>&1; then \
	  (cd bench && npm ci --no-audit --no-fund --loglevel=error) || echo "npm ci failed: the binary-parser peer is skipped"; \
	else echo "npm is not installed: the binary-parser peer is skipped"; fi
	@for b in $(BENCH_DIR)/bench_*; do [ -x "$$b" ] && "$$b"; done
	@if ls $(BENCH_DIR)/python/qx*.so >/dev/null 2>&1; then \
	  PYTHONPATH=$(BENCH_DIR)/python /usr/bin/python3 bench/bench_python.py; fi

# The instructions (callgrind) of building the layout and the packed
# database, GetSize, FillImage and FullUnpack for 8,192 and 65,528 block
# types, and their ratio; fails when one grows more than 8.5x.
bench-scaling: deps
	cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQX_BUILD_BENCH=ON -DQX_BUILD_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS) --target bench_scaling
	bash bench/scaling.sh $(BENCH_DIR)

format:
	clang-format -i $$(git ls-files '*.h' '*.cpp')

clean:
	rm -rf $(BUILD_DIR) $(SAN_DIR) $(TSAN_DIR) $(CLANG_DIR) $(BENCH_DIR) $(FUZZ_DIR) $(WEB_DIR)

# Runs each fuzz target (clang with libFuzzer, ASan, UBSan; the library and
# the tool's library are instrumented for coverage too) from the seeds in
# fuzz/corpus/<name>, with the dictionary fuzz/<name>.dict when there is one.
# By default each runs FUZZ_SECONDS into a working corpus in the build folder
# that grows from run to run. With FUZZ_RUNS set (what CI does), each runs
# that many inputs with seed 1 from a fresh working corpus, so that a run is
# reproducible.
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_RUNS    ?=
FUZZ_FLAGS   := -max_len=65536 -timeout=30 -print_final_stats=1 \
	$(if $(FUZZ_RUNS),-runs=$(FUZZ_RUNS) -seed=1,-max_total_time=$(FUZZ_SECONDS))
.PHONY: fuzz fuzz-build
fuzz-build: deps
	CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_SANITIZE=ON -DQX_BUILD_FUZZ=ON -DQX_BUILD_TESTS=OFF -DQX_WERROR=$(WERROR)
	cmake --build $(FUZZ_DIR) -j $(JOBS)

fuzz: fuzz-build
	@for f in $(FUZZ_DIR)/fuzz_*; do \
	  name=$$(basename $$f); name=$${name#fuzz_}; work=$(FUZZ_DIR)/corpus/$$name; \
	  if [ -n "$(FUZZ_RUNS)" ]; then rm -rf $$work; fi; mkdir -p $$work; \
	  dict=; [ -f fuzz/$$name.dict ] && dict=-dict=fuzz/$$name.dict; \
	  echo "== $$name"; \
	  $$f $(FUZZ_FLAGS) $$dict $$work fuzz/corpus/$$name || exit 1; done
