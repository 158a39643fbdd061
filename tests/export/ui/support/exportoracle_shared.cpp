// The export tests' outside readers serve the window's export tests too.
#include "export/support/exportoracle.cpp"
