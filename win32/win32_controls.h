// The Controls dialog, and the controls kept in section "Controls" of ZUB64.ini.
#pragma once

// Reads the controls from ZUB64.ini; what cannot be read keeps its default.
void ReadControlsSettings();
// Tells the user, once, which lines of the controls could not be read.
void ReportDamagedControls();
// Shows the Controls dialog over the main window until it is closed; OK puts the controls in
// force and saves them.
void ShowControlsDialog();
