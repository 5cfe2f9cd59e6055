/*
 * Defines the run settings, which hold their load-time values from the start.
 */
#include "program/run_settings.h"

RunSettingSet RunSettings = LoadTimeRunSettings;
