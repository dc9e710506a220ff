# Thin driver over the two CMake trees.
#   make        - set up, build the three trees, run the main job
#   make test   - set up, build the three trees, run every test
BUILD ?= build
JOBS ?= $(shell nproc)
WIN := $(BUILD)/win
WIN64 := $(BUILD)/win64
NATIVE := $(BUILD)/native
CTEST_FLAGS ?= --output-on-failure

.PHONY: all setup configure build demo test test-native test-win format clean stop-wine screenshots

all: demo

setup:
	bash scripts/setup.sh

$(WIN)/CMakeCache.txt:
	cmake -S . -B $(WIN) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake

# The 64-bit engine and programs, tested in the same 64-bit prefix as the
# 32-bit ones (one suite after the other: they share its registry and files).
$(WIN64)/CMakeCache.txt:
	cmake -S . -B $(WIN64) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake \
	  -DVYR_WINEPREFIX=$(abspath $(WIN))/wineprefix

$(NATIVE)/CMakeCache.txt:
	cmake -S . -B $(NATIVE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

configure: $(WIN)/CMakeCache.txt $(WIN64)/CMakeCache.txt $(NATIVE)/CMakeCache.txt

build: setup configure
	cmake --build $(NATIVE) -j $(JOBS)
	cmake --build $(WIN) -j $(JOBS)
	cmake --build $(WIN64) -j $(JOBS)

# The main job: plant the sample threats in the test prefix, scan them with
# the 32-bit and the 64-bit vyrscan, show the findings, clean up
# (samples/demo.sh).
demo: build
	bash samples/demo.sh $(WIN) $(WIN64)

test: build
	status=0; \
	ctest --test-dir $(NATIVE) -j $(JOBS) $(CTEST_FLAGS) || status=1; \
	ctest --test-dir $(WIN) -j 4 $(CTEST_FLAGS) || status=1; \
	ctest --test-dir $(WIN64) -j 4 $(CTEST_FLAGS) || status=1; \
	bash scripts/wine-stop.sh $(WIN)/wineprefix; \
	bash scripts/wine-stop.sh $(WIN)/wineprefix32; \
	bash scripts/wine-stop.sh $(WIN)/wineprefix-gui; \
	bash scripts/wine-stop.sh $(WIN)/wineprefix_user_wow6432node; \
	exit $$status

stop-wine:
	bash scripts/wine-stop.sh $(WIN)/wineprefix
	bash scripts/wine-stop.sh $(WIN)/wineprefix32
	bash scripts/wine-stop.sh $(WIN)/wineprefix-gui
	bash scripts/wine-stop.sh $(WIN)/wineprefix_user_wow6432node

# The README's pictures of vyrgui, from a run of its window test.
screenshots: build
	bash tests/gui/vyrgui_window_test.sh $(abspath scripts/wine-run.sh) $(WIN)/wineprefix-gui \
	  $${VYR_WINE_CPU:-0} $(WIN)/bin/vyrgui.exe $(WIN)/bin/vyrscan.exe $(abspath $(WIN))/samples \
	  $(WIN)/vyrgui-screenshots $(abspath docs/images)

format:
	find common engine fixer tools tests fuzz bench include -name '*.cpp' -o -name '*.h' -o -name '*.c' \
	  | xargs clang-format -i

clean:
	rm -rf $(BUILD)
