// The two files of a Sedona application in its build folder: the kits'
// code image and the application that runs on it.
#pragma once

constexpr const char* kImageName = "kits.scode";
constexpr const char* kAppName = "app.sab";
