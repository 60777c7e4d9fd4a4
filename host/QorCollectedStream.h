// A text stream that a script lets go of without closing it is closed when the collector
// takes the last reference. A close that fails there (its last writes lost) has no caller to
// fail: it is reported on standard error, naming the file.
#pragma once

class QorBaseUnknown;

// Closes `object` when it is a text stream and the caller holds its last reference.
void QorCloseCollectedStream(QorBaseUnknown* object);
