#pragma once

class QSaveFile;
class QString;

// What the kit's synchronising downloads over FTP and SFTP share.

// Whether a name matches one of the ";"-separated wildcard patterns; an empty list matches everything.
bool vexaKitMatchesPatterns(const QString &name, const QString &patterns);

// Opens the local file a download writes, its folder made first. The file is written aside and renamed on
// commit, so that an interrupted download never looks complete to the next run, which fetches only missing
// files. On failure the reason and the path it concerns are given back.
bool vexaKitOpenDownloadTarget(QSaveFile &out, QString *error, QString *errorPath);
