# Read by ctest: labels for tests that tools/artwork defines.
set_tests_properties(artwork.check artwork.deterministic PROPERTIES LABELS unit)
