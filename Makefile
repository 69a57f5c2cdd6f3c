# `make run` and `make test` install what they need, build, then run.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)

.PHONY: all deps configure build run test bench asan tsan format clean contract

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# Writes the page's contract (frontend/src/api/contract.gen.ts) and the
# wire's names for its tests (frontend/bridge/page_wire.gen.json) from the
# command table, the records and page_wire.h, after a change to any.
contract: deps configure
	cmake --build $(BUILD) -j $(JOBS) --target update_contract

run: build
	$(BUILD)/orvane

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Every benchmark in one run, each printing its own figures; one that fails
# is reported at the end and does not stop the others. PEER=BINARY: another
# build the window at rest is measured against, in turns.
BENCH_FAILED = $(BUILD)/bench-failed
BENCH_STEP   = @bench/run_step $(BENCH_FAILED)
bench: build
	@rm -f $(BENCH_FAILED)
	$(BENCH_STEP) orvane_bench $(BUILD)/orvane_bench
	$(BENCH_STEP) orvane_ssh_bench $(BUILD)/orvane_ssh_bench
	$(BENCH_STEP) orvane_sftp_bench $(BUILD)/orvane_sftp_bench
	$(BENCH_STEP) orvane_ftp_bench $(BUILD)/orvane_ftp_bench
	$(BENCH_STEP) orvane_insights_bench $(BUILD)/orvane_insights_bench
	$(BENCH_STEP) orvane_container_bench $(BUILD)/orvane_container_bench
	$(BENCH_STEP) orvane_forward_bench $(BUILD)/orvane_forward_bench
	$(BENCH_STEP) terminal_bench python3 bench/terminal_bench.py --binary $(BUILD)/orvane
	$(BENCH_STEP) bridge_bench python3 bench/bridge_bench.py --binary $(BUILD)/orvane
	$(BENCH_STEP) ftp_transfer_bench python3 bench/ftp_transfer_bench.py --binary $(BUILD)/orvane
	$(BENCH_STEP) sftp_transfer_bench python3 bench/ftp_transfer_bench.py --protocol sftp --binary $(BUILD)/orvane
	$(BENCH_STEP) sftp_listing_bench python3 bench/sftp_listing_bench.py --binary $(BUILD)/orvane
	$(BENCH_STEP) insights_page_bench python3 bench/insights_page_bench.py --binary $(BUILD)/orvane
	$(BENCH_STEP) editor_preload_bench python3 bench/editor_preload_bench.py --side built=$(BUILD)/orvane
	$(BENCH_STEP) startup_bench python3 bench/startup_bench.py --side built=$(BUILD)/orvane
	$(BENCH_STEP) rest_bench python3 bench/rest_bench.py --side built=$(BUILD)/orvane $(if $(PEER),--side peer=$(PEER))
	@if [ -s $(BENCH_FAILED) ]; then echo "benchmarks that failed:"; cat $(BENCH_FAILED); exit 1; fi

# Sanitizer builds live in their own folders so they never mix with the normal one.
asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=address
	cmake --build build-asan -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# The GUI libraries are not instrumented: their own locking looks like races,
# and reporting those on the window's thread stalled it past the end-to-end
# tests' limits. Races between accesses of our own code are still reported.
tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp ignore_noninstrumented_modules=1" ctest --test-dir build-tsan --output-on-failure -j $(JOBS)

format:
	find src tests bench tools -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) build-asan build-tsan
