#pragma once

#include <QString>

// A uint16 band-sequential ENVI image of zeros under dir, enough for a project to add it; without data only the
// header is written, so that its cube cannot be loaded.
bool writeEnviStub(const QString &dir, const QString &name, int width, int height, int bands, bool withData = true);
