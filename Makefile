.PHONY: all packages run test sanitize bench format check-format tidy clean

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

# The library's own sources and headers (and include/), under the checked-in .clang-tidy, which makes every finding
# an error. GCC's own warning options in the compile commands are unknown to clang and are passed over.
TIDY_FOLDERS = os|platform|prefstore|download|core|ui|signin|services|commandcentre|apps|selfupdate
TIDY_JOBS ?= $$(nproc)

tidy: packages
	cmake --preset release
	run-clang-tidy -p build -j $(TIDY_JOBS) -quiet -extra-arg=-Wno-unknown-warning-option \
		-header-filter='^$(CURDIR)/($(TIDY_FOLDERS)|include)/' '$(CURDIR)/($(TIDY_FOLDERS))/.*\.cpp$$'

clean:
	rm -rf build
