# Two commands for a fresh machine: `make demo` and `make test`. Both set everything up.
BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
WINDOWS_BUILD ?= build-windows
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all bootstrap configure build test demo package asan-test tsan-test bench fuzz clean \
        windows windows-configure windows-test windows-package

all: build

bootstrap:
	scripts/bootstrap

# Everything on: a build folder that `make demo` began has no window, tests or benchmarks yet.
configure: bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKVR_BUILD_GUI=ON -DKVR_BUILD_TESTS=ON -DKVR_BUILD_BENCH=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

test: build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(BUILD) --output-on-failure -j$(JOBS)

# The demo installs and builds only the programs it runs; `make test` builds the rest in the same
# folder. A folder that is already configured keeps its options.
DEMO_OPTIONS = -DKVR_BUILD_GUI=OFF -DKVR_BUILD_TESTS=OFF -DKVR_BUILD_BENCH=OFF
demo:
	scripts/bootstrap demo
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  $(if $(wildcard $(BUILD)/CMakeCache.txt),,$(DEMO_OPTIONS)) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS) --target kvr_demo_programs
	scripts/demo $(BUILD)

# A Debian package of the programs in $(BUILD), e.g. build/kvr-classic-exporter_1.0.0_amd64.deb.
package: build
	cmake --build $(BUILD) --target package

# The tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, but for those
# labelled "large" (gigabytes written), which `make test` ran.
asan-test: bootstrap
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKVR_SANITIZE=ON -DKVR_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j$(JOBS) --label-exclude large

# The suites where threads meet (archive, export, app, command line) under ThreadSanitizer; the
# app suite exports a generated case with 1, 2 and 8 deflate workers. Only those suites and
# what they run are built; the tests of suites not built are skipped by name. Three tests that
# push bulk data through one thread are left to the plain and ASan runs: under ThreadSanitizer
# the 66,000-entry package walk took 21 minutes, the 65,535-entry zip over 40 and the runaway-SQL
# table 9, all the others 5 together.
TSAN_SUITES = kvr_archive_tests kvr_export_tests kvr_app_tests kvr_cli_tests
TSAN_SKIP = _NOT_BUILT$$|^TZipWriter.EntryCountFrom65535OnUsesZip64EndRecordsAs7ZipDoes$$|^PackageLayoutTest.AStreamingReaderFindsEveryEntryWithItsSizes$$|^HostileCaseTest.CodeStoredInTheDatabaseNeverRuns$$
tsan-test: bootstrap
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVR_TSAN=ON -DKVR_BUILD_GUI=OFF \
	  -DKVR_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target $(TSAN_SUITES) kvr-export
	TSAN_OPTIONS="second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan-suppressions.txt" ctest --test-dir $(TSAN_BUILD) --output-on-failure \
	  -j$(JOBS) --label-exclude large --exclude-regex '$(TSAN_SKIP)'

# The export against the floors of its work (bench/run); all cases unless BENCH names some,
# e.g. `make bench BENCH="S L/16 --reps 1"`. Cases are cached in out/bench/cases.
BENCH ?=
bench: bootstrap
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVR_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS) --target kvr-export kvr_bench_casefile kvr_bench_timed_export
	bench/run --build $(BUILD) $(BENCH)

# The libFuzzer targets (clang), each run for FUZZ_SECONDS; fails on a crash, hang or broken check.
fuzz: bootstrap
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVR_FUZZ=ON -DKVR_BUILD_GUI=OFF -DKVR_BUILD_TESTS=OFF \
	  -DKVR_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target kvr_fuzz
	scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Windows x64, cross-built here with MinGW-w64: out/windows/kvr-export.exe and kvr-makecase.exe,
# which need nothing installed on Windows 10 or 11. The libraries are built once, from Debian's
# sources of the versions the Linux build links, into $(WINDOWS_BUILD)/deps.
windows-configure:
	scripts/bootstrap windows
	scripts/windows-deps $(WINDOWS_BUILD)/deps
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  -DKVR_WINDOWS_DEPS=$(abspath $(WINDOWS_BUILD))/deps/prefix -DCMAKE_BUILD_TYPE=Release \
	  "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" \
	  -DKVR_BUILD_GUI=OFF -DKVR_BUILD_BENCH=OFF $(CMAKE_FLAGS)

windows: windows-configure
	cmake --build $(WINDOWS_BUILD) -j$(JOBS) --target kvr-export kvr-makecase kvr-exporter
	rm -rf out/windows && mkdir -p out/windows
	x86_64-w64-mingw32-strip -o out/windows/kvr-export.exe $(WINDOWS_BUILD)/kvr-export.exe
	x86_64-w64-mingw32-strip -o out/windows/kvr-makecase.exe $(WINDOWS_BUILD)/kvr-makecase.exe
	x86_64-w64-mingw32-strip -o out/windows/kvr-exporter.exe $(WINDOWS_BUILD)/kvr-exporter.exe

# The Windows installer, out/windows/kvr-classic-exporter-VERSION-x64.msi (wixl, Debian's msitools):
# the three programs under Program Files, the window in the Start menu, removable as an installed app.
VERSION := $(shell sed -n 's/^project.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
WINDOWS_MSI = out/windows/kvr-classic-exporter-$(VERSION)-x64.msi
windows-package: windows
	wixl -a x64 -D Version=$(VERSION) -D Bin=out/windows \
	  -D Icon=$(WINDOWS_BUILD)/src/gui/win32/kvr-logo.ico \
	  -o $(WINDOWS_MSI) packaging/windows/kvr-classic-exporter.wxs
	@echo "windows-package: wrote $(WINDOWS_MSI)"

# Every test suite built for Windows and run under Wine (a private Wine prefix in the build folder),
# the installer installed, used and removed, then one case exported by the Linux and the Windows
# build, the packages compared.
windows-test: windows-package configure
	cmake --build $(WINDOWS_BUILD) -j$(JOBS)
	scripts/windows-test $(WINDOWS_BUILD) $(JOBS)
	scripts/windows-installer-test $(WINDOWS_BUILD) $(WINDOWS_MSI)
	cmake --build $(BUILD) -j$(JOBS) --target kvr-export kvr-makecase
	scripts/windows-compare $(BUILD) $(WINDOWS_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)
