# Drives CMake. `make test` sets up, builds the three configurations and runs
# every test and fuzz target; `make run` starts the emulator on the sample
# working folder.
JOBS        ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE_GEN   := -G Ninja

.PHONY: all deps build build-asan build-tsan test test-build test-asan test-tsan fuzz bench run clean

all: build

deps:
	@scripts/deps.sh

build/build.ninja:
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++
build-asan/build.ninja:
	cmake -S . -B build-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
	  -DQX_SANITIZE=address -DQX_FUZZ=ON
build-tsan/build.ninja:
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
	  -DQX_SANITIZE=thread

build: deps build/build.ninja
	cmake --build build -j $(JOBS)
build-asan: deps build-asan/build.ninja
	cmake --build build-asan -j $(JOBS)
build-tsan: deps build-tsan/build.ninja
	cmake --build build-tsan -j $(JOBS)

export ASAN_OPTIONS  := detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS := print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS  := halt_on_error=1:second_deadlock_stack=1

test-build: build
	ctest --test-dir build -j $(JOBS) --output-on-failure
test-asan: build-asan
	ctest --test-dir build-asan -j $(JOBS) --output-on-failure
test-tsan: build-tsan
	ctest --test-dir build-tsan -j $(JOBS) --output-on-failure -L tsan
fuzz: build-asan
	scripts/run-fuzz.sh build-asan $(FUZZ_SECONDS)

test: test-build test-asan test-tsan fuzz

bench: build
	@for b in build/bench/*/bench_*; do [ -x "$$b" ] && "$$b"; done

# The sample working folder is copied once into build/run, so the program's
# own saves never touch samples/; plat_def.bin is refreshed from the build,
# the sample kits.scode and app.sab are put in when missing.
RUN_DIR    := build/run
RUN_BUILD  := 2.4.1-OV-1000
RUN_ARGS   ?= -bac_ip=127.0.0.1 -bac_mask=255.0.0.0 -web_port=8080 -no_browser
run: build
	@[ -d $(RUN_DIR) ] || cp -R samples $(RUN_DIR)
	@cp build/samples/platforms/$(RUN_BUILD)/plat_def.bin $(RUN_DIR)/platforms/$(RUN_BUILD)/plat_def.bin
	@cp -n build/samples/platforms/$(RUN_BUILD)/kits.scode build/samples/platforms/$(RUN_BUILD)/app.sab \
	  $(RUN_DIR)/platforms/$(RUN_BUILD)/
	cd $(RUN_DIR) && ../src/quarvex -build=$(RUN_BUILD) $(RUN_ARGS)

clean:
	rm -rf build build-asan build-tsan
