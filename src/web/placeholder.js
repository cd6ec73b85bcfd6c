// Stands in for the front end until it lands: shows the agent's status through the bridge.
const bridge = window.__QUORVANE__;
const line = document.getElementById('status');

function show(state) {
  line.textContent = state.running ? `Status: Listening on ${state.address}` : 'Status: Not running';
}

bridge.invoke('get_status').then(show, (error) => { line.textContent = error; });
bridge.listen('agent-status', (e) => show(e.payload));
