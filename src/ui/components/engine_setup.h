#pragma once

class QGuiApplication;
class QQmlEngine;

namespace lirano::ui {

// Loads the bundled Manrope faces and makes Manrope the application font. False (and the
// default face kept) when the faces cannot be loaded.
bool installTypeface();

// Everything an engine needs before it loads the app's QML: the module import path, the icon
// provider, the controls style.
void prepareEngine(QQmlEngine &engine);

} // namespace lirano::ui
