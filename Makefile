# Thin wrapper around CMake. `make` builds, `make test` runs every test,
# `make crash-sweep` runs the large crash sweep, `make run` runs the demo node, `make bench` runs the benchmarks,
# `make install PREFIX=/usr/local` installs quasp, mkpkt and the man page
# (the programs stripped), `make uninstall PREFIX=/usr/local` removes them.
# `make test`, `make run` and `make bench` first check the Debian packages they
# need (tools/packages.txt) and install the missing ones when run as root.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
CMAKE_FLAGS ?=
ifeq ($(WERROR),1)
CMAKE_FLAGS += -DQUASP_WERROR=ON
endif

.PHONY: all build test crash-sweep run bench install uninstall clean fuzz sanitize

all: build

build:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test:
	@tools/ensure-packages.sh test
	@$(MAKE) --no-print-directory build
	@test -x $(BUILD)/quasp_tests || \
	  { echo "make test needs GoogleTest: apt-get install libgtest-dev" >&2; exit 1; }
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --output-junit ctest-results.xml; \
	  status=$$?; $(CURDIR)/tools/print-skips.sh ctest-results.xml; exit $$status

# Every file-changing call of a larger toss, scan, FIX and PACK, killed and on
# a full disk; a power cut after every sync of each; a BBS appending to a base
# at every call. CRASH_SWEEP narrows it (make crash-sweep CRASH_SWEEP='PowerCut*').
CRASH_SWEEP ?= *CrashSweep.*
crash-sweep:
	@tools/ensure-packages.sh test
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && QUASP_SWEEP=full ./quasp_tests --gtest_filter='$(CRASH_SWEEP)' --gtest_also_run_disabled_tests

# The fuzz targets of fuzz/ (clang, libFuzzer, ASan and UBSan), run in
# parallel for FUZZ_SECONDS each; prints each target's executions, coverage,
# corpus and findings, and fails on a finding or a coverage below the
# target's floor (fuzz/run.sh). Findings are left in $(BUILD)-fuzz/findings.
FUZZ_SECONDS ?= 120
fuzz:
	@cmake -S . -B $(BUILD)-fuzz -DCMAKE_CXX_COMPILER=clang++ -DQUASP_FUZZ=ON >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_targets
	@FUZZ_SECONDS=$(FUZZ_SECONDS) fuzz/run.sh $(BUILD)-fuzz

# The whole test suite once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer. The crash sweeps stay out: their fault injector
# is preloaded under the sanitizer's runtime and takes its calls too.
sanitize:
	@cmake -S . -B $(BUILD)-sanitize -DQUASP_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	@cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -E 'CrashSweep'

# The demo needs the program and the three tools that feed and read its node,
# not the test suite.
DEMO_TARGETS = quasp mkpkt bbswrite pktdump
run:
	@tools/ensure-packages.sh run
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)
	@examples/run-demo.sh $(BUILD)/quasp

bench:
	@tools/ensure-packages.sh bench
	@cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DQUASP_BENCH=ON >/dev/null
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@bench/run.sh $(BUILD)-bench

# What install puts under PREFIX, for uninstall; tools/install_test.sh
# checks that uninstall leaves nothing of what install wrote.
INSTALLED = bin/quasp bin/mkpkt share/man/man1/quasp.1
install:
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target quasp mkpkt
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

uninstall:
	rm -f $(addprefix $(PREFIX)/,$(INSTALLED))

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-sanitize
