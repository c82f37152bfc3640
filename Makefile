.PHONY: all packages run test sanitize bench format check-format clean

SOURCES = git ls-files --cached --others --exclude-standard '*.c' '*.cpp' '*.h'
build = cmake --preset $(1) && cmake --build --preset $(1) $(2)

all:
	$(call build,release)

packages:
	@scripts/install-packages

run: packages
	$(call build,release,--target hearth-tour)
	build/hearth-tour

test: packages
	$(call build,release,--target all tests)
	ctest --preset release -j $$(nproc)

sanitize: packages
	$(call build,asan,--target tests)
	ctest --preset asan -j $$(nproc)
	$(call build,tsan,--target tests)
	ctest --preset tsan -j $$(nproc)

bench: packages
	$(call build,release)
	bench/run

format:
	$(SOURCES) | xargs clang-format -i

check-format:
	$(SOURCES) | xargs clang-format --dry-run --Werror

clean:
	rm -rf build
