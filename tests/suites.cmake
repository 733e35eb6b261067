# Test suites are added here as they are built.
