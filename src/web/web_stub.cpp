// Stand-in for what later work builds: base64 transfer, which refuses
// every file.
#include "web/web.h"
#include "web/web_private.h"

int saveFile(std::string&, const char*, Document*) { return RDOM_WRITE_ERROR; }
int loadFile(std::string&, const char*) { return RDOM_FILE_NOT_FOUND; }
