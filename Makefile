# The two commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test build deps

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ] || [ "$$(uname)" = Darwin ]; then \
		$(BUILD)/bin/nivara; \
	else \
		echo "make run: no display found, starting NIVARA inside Xvfb"; \
		xvfb-run -a -s '-screen 0 1280x800x24' $(BUILD)/bin/nivara; \
	fi

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

build: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then \
		cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo; \
	fi
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/deps
