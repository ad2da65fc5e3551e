// A library in the plug-in folder that exports no plug-in entry: the engine
// must refuse it and leave nothing of it behind.
extern "C" __attribute__((visibility("default"))) int QZNoEntryMarker() { return 1; }
