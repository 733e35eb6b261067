// server_settings.h -- the settings this koru_server runs with: what its
// start read, kept for every part of the server to ask (the defaults until
// then).
#pragma once

#include "settings_table.h"

// Every setting read from this process's environment: the one place that
// reads it.
SettingsRead settings_from_environment();

// A copy of the settings in use.
Settings server_settings();

// The settings from now on: the start's, once, before any part asks;
// in-process tests set theirs the same way.
void use_server_settings(Settings s);
