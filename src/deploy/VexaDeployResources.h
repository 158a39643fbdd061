#pragma once

// Makes the deployment's compiled-in resources (":/scripts/runtime.sh", the device script) reachable. A static
// library's resources are registered only when something calls this; the connection does so when it is made,
// and it may be called any number of times.
void vexaDeployInitResources();
