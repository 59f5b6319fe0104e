// What the web server, the rdom handler and the virtual documents share:
// the folder below which every path a client names is taken.
#pragma once

// Paths that clients name are taken below the working folder
// (platform/safe_path.h).
constexpr char kWorkingFolder[] = ".";
