// Where the window's controls sit: the form's layout in twips, turned into pixels of the screen
// the window is on.
#pragma once

#include <array>

namespace encryptor {

class frmEncrypt;

// A place in twips: left, top, width, height.
struct TwipsRect {
    int left, top, width, height;
};

namespace layout {

constexpr TwipsRect kWindow{0, 0, 5325, 1620};
constexpr TwipsRect kImage1{-180, -105, 5700, 1825};
constexpr TwipsRect kLabel1{480, 360, 1095, 210};
constexpr TwipsRect kProgressBar1{1560, 360, 2680, 195};
// The notice after a command takes the label's row, from the label's left to the ellipse's edge,
// the label standing aside meanwhile: it is read as a sentence of its own, not as the name.
constexpr TwipsRect kNotice{480, 345, 4350, 240};
constexpr TwipsRect kTxtFileName{120, 600, 4215, 270};
constexpr std::array<TwipsRect, 4> kCommand1{{
    {1192, 1035, 810, 375},  // encrypt
    {4350, 548, 810, 375},   // browse
    {2257, 1035, 810, 375},  // decrypt
    {3322, 1035, 810, 375},  // exit
}};

}  // namespace layout

// Gives the window its fixed size and places each of its controls, the background beneath.
void LayOutInTwips(frmEncrypt& form);

}  // namespace encryptor
