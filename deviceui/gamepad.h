// The game-pad's SDL joystick buttons by the names the hint lines use, for
// the event loop, the on-screen keyboard and a program's overlay.
#pragma once

enum gamepad_button {
    joy_b = 0,
    joy_a = 1,
    joy_y = 2,
    joy_x = 3,
    joy_l = 4,
    joy_r = 5,
    joy_select = 6,
    joy_start = 7,
    joy_button_count = 8,  // buttons from here on are not the pad's
};
