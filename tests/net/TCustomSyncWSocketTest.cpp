#include "tests/net/NetTestSupport.h"
int placeholderLine;
