// Records what the page found when its first module ran.
const shell = window.__VELTRANE_SHELL__;
document.documentElement.dataset.shellAtStart = typeof shell;
document.getElementById("status").textContent = shell ? "desktop" : "web";
