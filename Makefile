# make run: set up, build, start the app.  make test: set up, build, run every suite.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: setup build run test test-native test-web test-e2e bench clean

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/lirvane

test: build
	bash scripts/test-all $(BUILD)

bench: build
	bash scripts/bench-all $(BUILD)

clean:
	rm -rf $(BUILD) web/dist
