#pragma once

// Set when the program's own answer to Highway's load-time timer question was taken
// (highway_startup.cpp), for the probe that checks that it is.
extern bool highway_timer_answered;
