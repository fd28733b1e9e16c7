#!/usr/bin/env node
// The page of koravel-host --serve in a real browser: the system's Chromium,
// headless, driven by playwright-core. It types a sentence with a number and
// a bookmark, reads it, checks the messages and items shown, plays the audio
// and watches the highlighted word move; then a malformed SSML document
// shows its error. Traffic goes to 127.0.0.1 only.
//
//   node page_test.js --host PATH [--modules DIR] [--chromium PATH] [--screenshot FILE]
//
// DIR holds node_modules (npm ci of this folder); exit 77 skips when there
// is no browser.
"use strict";
const { spawn, execFileSync } = require("child_process");
const fs = require("fs");
const path = require("path");

const SKIP = 77;

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 && at + 1 < process.argv.length ? process.argv[at + 1] : fallback;
}

function fail(what, ...details) {
  console.log("FAIL:", what);
  for (const detail of details) console.log(typeof detail === "string" ? detail : JSON.stringify(detail));
  process.exit(1);
}

function findChromium() {
  const given = option("--chromium", process.env.KORAVEL_CHROMIUM);
  if (given) return given;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`]).toString().trim();
    } catch (e) {
      // not this one
    }
  }
  return null;
}

// koravel-host --serve on a free loopback port: [process, base address].
function startServer(host) {
  return new Promise((resolve, reject) => {
    const server = spawn(host, ["--serve", "127.0.0.1:0", "-e"], { stdio: ["ignore", "ignore", "pipe"] });
    let seen = "";
    const timer = setTimeout(() => reject(new Error("the server did not start: " + seen)), 30000);
    server.stderr.on("data", (chunk) => {
      seen += chunk;
      const found = /serving (http:\/\/127\.0\.0\.1:\d+\/)/.exec(seen);
      if (found) {
        clearTimeout(timer);
        resolve([server, found[1]]);
      }
    });
    server.on("exit", (code) => reject(new Error(`the server exited (${code}): ${seen}`)));
  });
}

async function main() {
  const host = option("--host");
  if (!host) fail("usage: page_test.js --host PATH [--modules DIR] [--chromium PATH] [--screenshot FILE]");
  const modules = option("--modules", __dirname);
  const screenshot = option("--screenshot");
  const chromium = findChromium();
  if (!chromium || !fs.existsSync(chromium)) {
    console.log("skipped: no Chromium (apt-get install chromium)");
    process.exit(SKIP);
  }
  const { chromium: browserType } = require(path.join(modules, "node_modules", "playwright-core"));

  const [server, base] = await startServer(host);
  const root = process.getuid && process.getuid() === 0;
  const browser = await browserType.launch({
    executablePath: chromium,
    headless: true,
    chromiumSandbox: !root,
    args: [
      "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
      "--disable-quic", "--autoplay-policy=no-user-gesture-required", "--mute-audio",
      ...(root ? ["--no-sandbox"] : []),
    ],
  });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    const problems = [];
    page.on("pageerror", (error) => problems.push(error.message));
    await page.goto(base, { timeout: 30000 });

    // A number and a bookmark (\eN5) between two sentences.
    await page.fill("#text", "Il a 12 chats. \\eN5Elle reste à la maison.");
    await page.click("#read");
    await page.waitForFunction(() => /timed words/.test(document.getElementById("status").textContent) ||
                                     document.getElementById("status").className === "error", null, { timeout: 30000 });
    const status = await page.textContent("#status");
    if (!/^2 messages, \d+ timed words$/.test(status)) fail("status after reading", status);

    const shown = await page.$$eval(".message", (boxes) => boxes.map((box) => ({
      end: box.querySelector(".end") && box.querySelector(".end").textContent,
      text: box.querySelector(".text").textContent,
      items: Array.from(box.querySelectorAll(".item"), (item) => item.firstChild.textContent),
    })));
    const expected = [
      { end: "full stop", text: "Il a douze chats.", items: ["Il", "a", "douze", "chats."] },
      { end: "full stop", text: "Elle reste à la maison.", items: ["bookmark 5", "Elle", "reste", "à", "la", "maison."] },
    ];
    if (JSON.stringify(shown) !== JSON.stringify(expected)) fail("messages shown", shown, expected);

    // Playing: the highlighted word follows the audio.
    await page.click("#play");
    const spoken = [];
    const started = Date.now();
    while (Date.now() - started < 20000) {
      const word = await page.$$eval(".timeline .spoken", (nodes) => nodes.map((node) => node.firstChild.textContent).join());
      if (word && word !== spoken[spoken.length - 1]) spoken.push(word);
      if (spoken.length === 5 && screenshot) await page.screenshot({ path: screenshot, fullPage: true });
      if (await page.$eval("#audio", (audio) => audio.ended)) break;
      await page.waitForTimeout(20);
    }
    const order = ["Il", "a", "douze", "chats.", "Elle", "reste", "à", "la", "maison."];
    const positions = spoken.map((word) => order.indexOf(word));
    if (spoken.length < 4 || positions.some((at, i) => at < 0 || (i && at <= positions[i - 1])))
      fail("the highlighted word did not move with the audio", spoken);

    // A malformed document: its error with line and column.
    await page.selectOption("#input", "ssml");
    await page.fill("#text", "<speak>\n<s>Un</p></speak>");
    await page.click("#read");
    await page.waitForSelector("#status.error", { timeout: 30000 });
    const error = await page.textContent("#status");
    if (!/line 2, column \d+/.test(error)) fail("SSML error shown", error);
    if (problems.length) fail("errors in the page", problems);
  } finally {
    await browser.close();
    server.kill("SIGTERM");
  }
  console.log("ok");
}

main().catch((error) => fail(error.stack || String(error)));
