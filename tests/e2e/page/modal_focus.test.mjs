// Keyboard focus in the modal dialogs: Tab and Shift+Tab go round the dialog's own controls and
// never reach the header or the map behind it.
import assert from "node:assert/strict";
import { fakeBackEnd, HYDAT_NOT_INSTALLED, station } from "../kit/fake_back_end.mjs";

const SHOTS = process.env.VELTRANE_SHOTS ?? null;
// More presses than any of these dialogs has controls, so focus has gone round at least once.
const PRESSES = 14;

function commands() {
  return fakeBackEnd({ cached: true, stations: [station("05BB001")], hydat: HYDAT_NOT_INSTALLED }).commands;
}

const MODALS = [
  { name: "the setup dialog", role: "alertdialog", options: { hydatSetup: true }, opener: null, shot: "setup" },
  { name: "the data-source dialog", role: "dialog", options: {}, opener: /^Data sources/, shot: "sources" },
  { name: "the About dialog", role: "dialog", options: {}, opener: /^About$/, shot: "about" },
];

// Where the focus is after each press: inside the dialog, or the tag and text of what holds it.
async function focusWalk(page, key) {
  const places = [];
  for (let press = 0; press < PRESSES; press++) {
    await page.keyboard.press(key);
    places.push(
      await page.evaluate(() => {
        const focused = document.activeElement;
        if (focused?.closest('[role="dialog"], [role="alertdialog"]')) return "inside";
        return `${focused?.tagName} ${focused?.getAttribute("aria-label") ?? focused?.textContent?.slice(0, 40)}`;
      }),
    );
  }
  return places;
}

async function staysInside({ page, open }, modal) {
  await open("/", { ...modal.options, commands: commands() });
  if (modal.opener) await page.getByRole("button", { name: modal.opener }).click();
  await page.getByRole(modal.role).waitFor();
  for (const key of ["Tab", "Shift+Tab"]) {
    const outside = (await focusWalk(page, key)).filter((place) => place !== "inside");
    if (SHOTS) await page.screenshot({ path: `${SHOTS}/focus-${modal.shot}-${key}.png` });
    assert.deepEqual(outside, [], `${modal.name}, ${key}`);
  }
}

export const tests = Object.fromEntries(
  MODALS.map((modal) => [`focus stays inside ${modal.name}, forwards and backwards`, (t) => staysInside(t, modal)]),
);
