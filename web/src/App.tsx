export function App() {
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-2 bg-white text-slate-900">
      <h1 className="text-3xl font-semibold tracking-tight">Veltrane</h1>
      <p className="text-slate-600">A hydrometric data workstation for Canada</p>
    </main>
  );
}
