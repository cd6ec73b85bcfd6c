# The two commands a new machine needs: `make run` and `make test`.
# Both install what is missing first (Debian 12, as root).
JOBS ?= $(shell nproc)
SUDO := $(if $(filter 0,$(shell id -u)),,sudo)

.PHONY: run test deps build-linux build-windows test-linux test-windows fuzz-smoke tsan clean

AGENT := ./build/linux/src/shell/gtk/quorvane-agent

# The desktop agent; with no display, on a virtual one (and a session bus of its own).
run: deps build-linux
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then $(AGENT); else \
	  echo "run: no display, starting the agent on a virtual display (Xvfb)"; \
	  dbus-run-session -- tests/tools/xvfb-run.sh $(AGENT); fi

test: deps build-linux build-windows
	$(MAKE) test-linux test-windows fuzz-smoke tsan

deps:
	$(SUDO) bash scripts/install-deps.sh

build-linux:
	cmake --preset linux >/dev/null
	cmake --build --preset linux -j $(JOBS)

build-windows: build-linux
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

test-linux:
	ctest --preset linux -j $(JOBS)

test-windows:
	ctest --preset windows -j $(JOBS)

fuzz-smoke:
	JOBS=$(JOBS) bash scripts/fuzz-smoke.sh

# The runtime and core unit tests under ThreadSanitizer: a report fails the run.
tsan:
	cmake --preset tsan >/dev/null
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

clean:
	rm -rf build
