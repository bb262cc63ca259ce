# Entry points. Every target installs what it needs first.
.PHONY: all deps test run bench fuzz clean

all: deps
	scripts/configure.sh
	cmake --build build/host -j$$(nproc)
	cmake --build build/win -j$$(nproc)
	cmake --build build/win32 -j$$(nproc)

deps:
	scripts/install-deps.sh

test: deps
	scripts/test.sh

run: deps
	scripts/run.sh

bench: deps
	scripts/bench.sh

fuzz: deps
	scripts/fuzz.sh

clean:
	rm -rf build
