// The deployment tests' servers and connection log serve the panel's tests too.
#include "deploy/support/VexaDeployTestLog.cpp"
#include "deploy/support/VexaTestServers.cpp"
