// Start-up entry; the application root mounts into #quorix_app.
const root = document.getElementById('quorix_app');
if (root) {
  root.textContent = 'ZEMO';
}
