// The page around the program: the terminal it draws in, the keys it reads,
// and the files the user opens, read slice by slice and saved in place or
// offered as a download.
"use strict";

// The PC's 16 display colours, in the terminal's colour order.
const PcTheme = {
  background: "#000000", foreground: "#AAAAAA", cursor: "#AAAAAA",
  black: "#000000", red: "#AA0000", green: "#00AA00", yellow: "#AA5500",
  blue: "#0000AA", magenta: "#AA00AA", cyan: "#00AAAA", white: "#AAAAAA",
  brightBlack: "#555555", brightRed: "#FF5555", brightGreen: "#55FF55", brightYellow: "#FFFF55",
  brightBlue: "#5555FF", brightMagenta: "#FF55FF", brightCyan: "#55FFFF", brightWhite: "#FFFFFF",
};

const page = {
  terminal: null,
  input: [],           // bytes typed and not yet read by the program
  wake: null,          // ends the program's wait for input
  files: new Map(),    // name -> { file (with the bytes written so far), handle, staged, saved }
  running: false,
  bytesRead: 0,        // from the files, for the benchmark
  output: [],
  errors: [],
};
window.setupPage = page;

function typed(bytes) {
  for (const byte of bytes) page.input.push(byte);
  if (page.wake) page.wake();
}

function waitForInput(milliseconds) {
  return new Promise((resolve) => {
    let timer = null;
    page.wake = () => {
      if (timer !== null) clearTimeout(timer);
      page.wake = null;
      resolve();
    };
    if (milliseconds >= 0) timer = setTimeout(page.wake, milliseconds);
  });
}

// The files opened together stand for the image's folder: a file it names
// beside it (a parent, a backing file, an extent) by any path is the one of
// that name among them. A parent's identity is still the program's to check.
function entryNamed(name) {
  if (page.files.has(name)) return page.files.get(name);
  const base = name.slice(Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\")) + 1);
  return page.files.get(base) || null;
}

// A name as DOS matches it: the exact name, otherwise every name equal to it
// ignoring case.
function namesMatching(wanted) {
  if (page.files.has(wanted)) return [wanted];
  const lower = wanted.toLowerCase();
  return [...page.files.keys()].filter((name) => name.toLowerCase() === lower);
}

// The file with `bytes` written at `offset`, made of slices of the old one:
// a write past the end grows it, with zeros in between, as on a disk.
function written(file, offset, bytes) {
  const gap = new Uint8Array(Math.max(0, offset - file.size));
  return new File([file.slice(0, offset), gap, bytes, file.slice(offset + bytes.length)], file.name,
    { type: "application/octet-stream" });
}

function stage(name, offset, bytes) {
  const entry = entryNamed(name);
  entry.file = written(entry.file, offset, bytes);
  entry.staged.push({ offset, bytes });
}

// Writes the bytes the program staged: through the file's handle where the
// browser gave one; else the file as written so far, made of slices of the
// old one and the bytes written (never a copy of the whole), is the one to
// download.
async function commitFile(name) {
  const entry = entryNamed(name);
  const staged = entry.staged;
  entry.staged = [];
  if (staged.length === 0) return;
  if (!entry.handle || !entry.handle.createWritable) {
    entry.saved = "download";
    return;
  }
  try {
    const writable = await entry.handle.createWritable({ keepExistingData: true });
    try {
      for (const { offset, bytes } of staged) await writable.write({ type: "write", position: offset, data: bytes });
      await writable.close();
    } catch (error) {
      await writable.abort();
      throw error;
    }
    entry.saved = "in place";
  } finally {
    // What the file holds now, written or not.
    entry.file = await entry.handle.getFile();
  }
}

function moduleHooks() {
  return {
    terminalWrite: (bytes) => page.terminal.write(bytes),
    terminalTitle: (title) => { document.title = title; },
    inputWaiting: () => page.input.length,
    inputTake: (room) => Uint8Array.from(page.input.splice(0, room)),
    inputWait: waitForInput,
    fileSize: (name) => (entryNamed(name) ? entryNamed(name).file.size : -1),
    fileRead: async (name, offset, count) => {
      page.bytesRead += count;
      return new Uint8Array(await entryNamed(name).file.slice(offset, offset + count).arrayBuffer());
    },
    fileStage: stage,
    fileCommit: commitFile,
    namesMatching,
    print: (line) => page.output.push(line),
    printErr: (line) => page.errors.push(line),
  };
}

function download(file) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(file);
  link.download = file.name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// What became of each file the run saved, in the words of the message.
function reportSaves() {
  const lines = [];
  for (const [name, entry] of page.files) {
    // Chromium commits such a write through a copy of the whole file that
    // then takes the file's place: the bytes sent are the changed ones alone.
    if (entry.saved === "in place") {
      lines.push(`${name} was saved in place: only the changed bytes were written (the browser commits them through a copy of the file).`);
    }
    if (entry.saved === "download") {
      download(entry.file);
      lines.push(`${name} could not be written in place: the changed file is downloaded as ${entry.file.name}.`);
    }
    entry.saved = null;
  }
  return lines;
}

function showMessage(lines) {
  document.getElementById("message").textContent = lines.join("\n");
}

// Runs the program once, as from a command line; resolves to its exit code.
async function runProgram(args) {
  page.running = true;
  page.output = [];
  page.errors = [];
  page.input = [];
  try {
    return await new Promise((resolve, reject) => {
      createSetupModule({ ...moduleHooks(), runEnded: resolve, onAbort: reject })
        .then((module) => {
          page.terminal.reset();
          page.terminal.focus();
          module.callMain(args);
        }, reject);
    });
  } finally {
    page.running = false;
  }
}

function enableFileCommands(enabled) {
  for (const id of ["edit-again", "show-settings", "apply-file"]) document.getElementById(id).disabled = !enabled;
}

// One run on the file opened, with these arguments after its --file; its
// messages, and what became of the saves, in the message line.
async function runOnTarget(args) {
  if (page.running || !page.target) return null;
  enableFileCommands(false);
  showMessage([]);
  const exitCode = await runProgram(["--file", page.target, ...args]);
  const output = args[0] === "--show" ? [] : page.output;  // the settings panel shows that
  showMessage([...output, ...page.errors, ...reportSaves()]);
  page.exitCode = exitCode;
  enableFileCommands(true);
  return exitCode;
}

// Files opened together: one is edited, the others are there for it to read
// (a disk image's parent, backing file or extents), so the user says which.
async function openFiles(entries) {
  if (page.running || entries.length === 0) return;
  page.files.clear();
  page.target = null;
  enableFileCommands(false);
  for (const { file, handle } of entries) page.files.set(file.name, { file, handle, staged: [], saved: null });
  document.getElementById("settings-text").textContent = "";
  const names = entries.map(({ file }) => file.name);
  if (names.length === 1) {
    await openTarget(names[0]);
    return;
  }
  showMessage([]);
  offerChoice("Which of these files is to be edited? The others are read for it: a parent image, " +
    "a backing file, extents.", names, openTarget);
}

// A driver file, or an image: one that holds several driver files lists them.
async function openTarget(name) {
  document.getElementById("file-name").textContent = name;
  await runProgram(["--drivers-in", name]);
  const drivers = page.output.filter((line) => line);
  if (drivers.length > 1) {
    offerChoice("This image holds several QOR.EXE. Which one?", drivers, (path) => editTarget(name + "::" + path));
    return;
  }
  await editTarget(name);
}

async function editTarget(target) {
  page.target = target;
  document.getElementById("file-name").textContent = target;
  await runOnTarget([]);
}

// A question with a button for each answer; `chosen` gets the one clicked.
function offerChoice(question, answers, chosen) {
  const chooser = document.getElementById("choose");
  document.getElementById("choice-question").textContent = question;
  document.getElementById("choice-list").replaceChildren(...answers.map((answer) => {
    const item = document.createElement("li");
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = answer;
    button.addEventListener("click", () => {
      if (page.running) return;
      chooser.hidden = true;
      chosen(answer);
    });
    item.append(button);
    return item;
  }));
  chooser.hidden = false;
}

// The --show text of the file opened.
async function showSettings() {
  const exitCode = await runOnTarget(["--show"]);
  if (exitCode !== null) document.getElementById("settings-text").textContent = page.output.join("\n");
}

// A settings file applied as --apply applies it: the same checks, the same
// errors, and a save when it changes anything.
async function applySettings(file) {
  if (page.running || !page.target) return;
  const name = "settings/" + file.name;  // a File's name never holds a slash: no file opened has it
  page.files.set(name, { file, handle: null, staged: [], saved: null });
  try {
    await runOnTarget(["--apply", name]);
  } finally {
    page.files.delete(name);
  }
}

function setUpOpening() {
  document.getElementById("edit-again").addEventListener("click", () => runOnTarget([]));
  document.getElementById("show-settings").addEventListener("click", showSettings);
  const settings = document.getElementById("apply-file");
  settings.addEventListener("change", () => {
    if (settings.files.length) applySettings(settings.files[0]);
    settings.value = "";
  });
  const picker = document.getElementById("open-file");
  picker.addEventListener("change", () => {
    openFiles([...picker.files].map((file) => ({ file, handle: null })));
    picker.value = "";
  });
  const inPlace = document.getElementById("open-in-place");
  if (window.showOpenFilePicker) {
    inPlace.hidden = false;
    inPlace.addEventListener("click", async () => {
      const handles = await window.showOpenFilePicker({ multiple: true });
      openFiles(await Promise.all(handles.map(async (handle) => ({ file: await handle.getFile(), handle }))));
    });
  }
  const area = document.getElementById("drop-area");
  area.addEventListener("dragover", (event) => {
    event.preventDefault();
    area.classList.add("dropping");
  });
  area.addEventListener("dragleave", () => area.classList.remove("dropping"));
  area.addEventListener("drop", async (event) => {
    event.preventDefault();
    area.classList.remove("dropping");
    const items = [...event.dataTransfer.items].filter((item) => item.kind === "file");
    // The drop's items are gone after the first wait: everything is asked of them at once.
    const files = items.map((item) => item.getAsFile());
    // A handle, where the browser gives one, lets the save write in place.
    const handleOf = (item) => (item.getAsFileSystemHandle ? item.getAsFileSystemHandle().catch(() => null) : null);
    const handles = await Promise.all(items.map(handleOf));
    openFiles(files.map((file, i) => ({ file, handle: handles[i] && handles[i].kind === "file" ? handles[i] : null })));
  });
}

async function start() {
  await document.fonts.load('16px "DejaVu Sans Mono"');
  page.terminal = new Terminal({
    cols: 80, rows: 25, theme: PcTheme, fontFamily: '"DejaVu Sans Mono", monospace', fontSize: 16,
    cursorBlink: true, cursorStyle: "underline", scrollback: 0,
  });
  page.terminal.open(document.getElementById("screen"));
  const encoder = new TextEncoder();
  page.terminal.onData((data) => { if (page.running) typed(encoder.encode(data)); });
  page.terminal.onBinary((data) => { if (page.running) typed(Uint8Array.from(data, (c) => c.charCodeAt(0))); });
  setUpOpening();
  page.openFiles = openFiles;
  page.readyAt = performance.now();  // from the page's request, for the benchmark
  page.ready = true;
}

start();
