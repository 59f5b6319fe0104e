// Replaced as soon as the subsystem has a source file of its own.
#include "xml/xml.h"
