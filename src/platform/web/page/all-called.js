//# allFunctionsCalledOnLoad
// V8 compiles every function of this script in the background as it arrives, rather than each
// on the main thread at its first call: nearly all of emscripten's glue runs before the first screen.
