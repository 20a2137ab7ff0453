// A library for the loading tests: it reports which copy of it was loaded.
extern "C" __declspec(dllexport) const char* kelta_probe_name() { return KELTA_PROBE_NAME; }
