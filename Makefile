# The two commands of the README: `make run` and `make test`; `make package` makes the Debian package.
# Each first runs scripts/deps for its half: `run` and `package` what building and running need, `test` the
# test peers and tools as well.
# Settings of the build folder, passed to CMake when given (they stay until given again):
#   WERROR=1            warnings in our own code are errors (NIVARA_WERROR); WERROR=0 turns it off
#   SANITIZE=thread     sanitizers of the whole build (NIVARA_SANITIZE): address, undefined, thread;
#                       a list as SANITIZE=address,undefined; SANITIZE= (empty) for none
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)

CMAKE_SETTINGS :=
ifdef WERROR
CMAKE_SETTINGS += -DNIVARA_WERROR=$(if $(filter 0 OFF off no,$(WERROR)),OFF,ON)
endif
ifeq ($(origin SANITIZE),command line)
CMAKE_SETTINGS += -DNIVARA_SANITIZE=$(SANITIZE)
endif

DEPS ?= run
test: DEPS = test

.PHONY: run test build deps package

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
	@if [ ! -f $(BUILD)/build.ninja ] || [ -n "$(strip $(CMAKE_SETTINGS))" ]; then \
		cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_SETTINGS); \
	fi
	cmake --build $(BUILD) -j $(JOBS)

# The .deb of this build (cmake/Pacchetto.cmake), in the build folder.
package: build
	cd $(BUILD) && cpack -G DEB

deps:
	@scripts/deps $(DEPS)
